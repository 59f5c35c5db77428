{{define "login"}}<body class="login">{{template "content" .}}</body>{{end}}
{{define "title"}}from login.tpl{{end}}
