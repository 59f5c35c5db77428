{{define "content"}}from x.tpl{{end}}
