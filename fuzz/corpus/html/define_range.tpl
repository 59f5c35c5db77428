abc
{{define "row"}}<tr><td>{{.ID}}</td><td>{{.Name}}</td></tr>{{end}}{{range $i, $e := .Items}}{{template "row" $e}}{{else}}none{{end}}{{with .Labels}}{{index . "a"}}{{end}}
