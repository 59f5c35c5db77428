{{define "content"}}<form method="post" action="/login"></form>{{end}}
