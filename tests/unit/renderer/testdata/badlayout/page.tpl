{{define "content"}}x{{end}}
