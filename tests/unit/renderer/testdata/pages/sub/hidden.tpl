{{define "content"}}hidden{{end}}
