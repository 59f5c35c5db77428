{{define "content"}}<p>{{.Name}}</p>{{end}}
