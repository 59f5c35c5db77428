{{define "title"}}Teachers{{end}}
{{define "content"}}
  {{- range .Classes}}<a href="/classes/{{.ID}}">{{.Name}}</a>{{end -}}
{{end}}
