{{define "title"}}Teachers{{end}}
{{define "content"}}<a href="/teachers/{{.ID}}">{{.Name}}</a>{{end}}
