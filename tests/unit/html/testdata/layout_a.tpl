{{define "base"}}<title>{{block "title" .}}Default title{{end}}</title>
<main>{{block "content" .}}default content{{end}}</main>
{{template "footer" .}}{{end}}
{{define "footer"}}<footer>footer A</footer>{{end}}
