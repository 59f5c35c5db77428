{{define "base"}}<p>{{.Name}}</p>{{end}}
