{{/*
  The layout of every page but the login page. Pages define "title" (the page's
  name), "content" (what goes in <main>) and, where they need one, "scripts".
*/}}
{{define "base" -}}
<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1">
  <title>{{block "title" .}}Dashboard{{end}} – zeltra</title>
  <link rel="stylesheet" href="/css/zeltra.css">
</head>
<body>
  <a class="skip-link" href="#main">Skip to content</a>
  <header class="site-header">
    <nav class="nav" aria-label="Main">
      <a class="nav-brand" href="/">zeltra</a>
      <ul class="nav-links">
        <li><a href="/">Dashboard</a></li>
        <li><a href="/teachers">Teachers</a></li>
        <li><a href="/classes">Classes</a></li>
        <li><a href="/subjects">Subjects</a></li>
        <li><a href="/activities">Activities</a></li>
        <li><a href="/school/1">School</a></li>
      </ul>
      <a class="nav-logout" href="/logout">Log out</a>
    </nav>
  </header>
  <main id="main" class="container">
    {{block "content" .}}{{end}}
  </main>
  {{block "scripts" .}}{{end}}
</body>
</html>
{{- end}}
