{{define "content"}}from x.html.tpl{{end}}
{{define "title"}}x.html title{{end}}
