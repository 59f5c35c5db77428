{{define "content"}}<p>{{.Name}}</p>{{.Missing}}{{end}}
