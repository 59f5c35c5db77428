{{/*
  The layout of every page but the login page. Pages define "title" (the page's
  name), "content" (what goes in <main>) and, where they need them, "head" (style
  sheets of their own) and "scripts" (their module). The error region and the
  confirmation dialog below are the ones the shared script (/js/zeltra.js) uses.
*/}}
{{define "base" -}}
<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1">
  <title>{{block "title" .}}Dashboard{{end}} – zeltra</title>
  <link rel="icon" href="/favicon.svg" type="image/svg+xml">
  {{block "head" .}}{{end}}
  <link rel="stylesheet" href="/css/zeltra.css">
</head>
<body>
  <a class="skip-link" href="#main">Skip to content</a>
  <header class="site-header">
    <nav class="nav" aria-label="Main">
      <a class="nav-brand" href="/">zeltra</a>
      {{- /* On a phone the links fold behind the menu button, which needs no script;
             wider, the style sheet shows them in a row and hides the button. */}}
      <details class="nav-menu">
        <summary class="nav-menu-button">Menu</summary>
        <div class="nav-menu-panel">
          <ul class="nav-links">
            <li><a href="/">Dashboard</a></li>
            <li><a href="/teachers">Teachers</a></li>
            <li><a href="/classes">Classes</a></li>
            <li><a href="/subjects">Subjects</a></li>
            <li><a href="/activities">Activities</a></li>
            <li><a href="/workload">Workload</a></li>
            <li><a href="/school/1">School</a></li>
            <li><a href="/trash">Trash</a></li>
          </ul>
          <a class="nav-logout" href="/logout">Log out</a>
        </div>
      </details>
    </nav>
  </header>
  <main id="main" class="container">
    <div id="page-error" class="alert" role="alert" hidden><span data-error-text></span></div>
    <div class="notice-region" role="status">
      {{- if .Notice.Text}}
      <div class="notice"><span>{{.Notice.Text}}</span>
        {{- if .Notice.UndoURL}}
        <form class="notice-undo" method="post" action="{{.Notice.UndoURL}}"><button class="button button-small" type="submit">Undo</button></form>
        {{- end}}
      </div>
      {{- end}}
    </div>
    {{block "content" .}}{{end}}
  </main>
  <dialog id="confirm-dialog" class="dialog" aria-labelledby="confirm-dialog-title">
    <form method="dialog">
      <h2 id="confirm-dialog-title">Please confirm</h2>
      <p data-dialog-text></p>
      <div class="form-actions">
        <button class="button button-secondary" value="cancel" autofocus>Cancel</button>
        <button class="button button-danger-solid" value="confirm" data-dialog-confirm>Delete</button>
      </div>
    </form>
  </dialog>
  {{block "scripts" .}}{{end}}
</body>
</html>
{{- end}}
