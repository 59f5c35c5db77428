{{define "content" -}}
<section class="card login-card" aria-labelledby="login-heading">
  <h1 id="login-heading">Log in to zeltra</h1>
  <p class="muted">The school office's staff records.</p>
  <div id="login-error" class="alert" role="alert" hidden></div>
  <form class="form" method="post" action="/login" enctype="application/x-www-form-urlencoded"
        data-login>
    <div class="form-row">
      <label for="username">User name</label>
      <input id="username" name="username" type="text" autocomplete="username"
             autocapitalize="none" spellcheck="false" required autofocus>
    </div>
    <div class="form-row">
      <label for="password">Password</label>
      <input id="password" name="password" type="password" autocomplete="current-password"
             required aria-describedby="login-error">
    </div>
    <div class="form-actions">
      <button class="button" type="submit">Log in</button>
    </div>
  </form>
</section>
{{- end}}
