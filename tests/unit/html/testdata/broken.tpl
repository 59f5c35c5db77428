{{define "content"}}
<p>{{if .Name}}</p>
{{end}}
