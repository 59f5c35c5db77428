{{/* Replaces layout_a's footer; its empty "title" replaces nothing. */}}
{{define "footer"}}<footer>footer B for {{.Name}}</footer>{{end}}
{{define "title"}}{{end}}
