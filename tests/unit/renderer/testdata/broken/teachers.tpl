{{define "content"}}
{{range .Teachers}}
{{end}}
