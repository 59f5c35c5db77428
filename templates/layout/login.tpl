{{/*
  The layout of the login page: no navigation, one centred card. The page defines
  "content". It defines no blocks of its own, so that it leaves the blocks of
  base.tpl alone in every set.
*/}}
{{define "login" -}}
<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1">
  <title>Log in – zeltra</title>
  <link rel="icon" href="/favicon.svg" type="image/svg+xml">
  <link rel="stylesheet" href="/css/zeltra.css">
</head>
<body class="login-page">
  <main id="main" class="login-main">
    {{template "content" .}}
  </main>
  <script type="module" src="/js/login.js"></script>
</body>
</html>
{{- end}}
