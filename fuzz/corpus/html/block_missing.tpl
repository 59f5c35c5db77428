x
{{block "b" .}}{{len .Items}} {{.When}}{{end}}{{template "missing"}}
