{{define "base"}}{{.Name{{end}}
