{{define "title"}}Classes{{end}}
{{define "list_name"}}classes{{end}}
{{define "list_one"}}class{{end}}
{{define "list_column"}}Class{{end}}
{{define "list_hint"}}Class or teacher{{end}}

{{- /* A class's teachers carry its roles. */}}
{{define "taught_teachers" -}}
{{- $c := . -}}
{{range .Teachers}}<a class="chip" href="/teachers/{{.ID}}">{{.FullName}}
  {{- if eq .ID $c.CoordinatorID}} <span class="chip-role">coordinator</span>{{end}}
  {{- if eq .ID $c.MinuterID}} <span class="chip-role">minutes</span>{{end}}</a> {{else}}<span class="muted">–</span>{{end}}
{{- end}}

{{define "content" -}}
{{template "list_header" .Classes}}

{{template "taught_list" .Classes}}

{{template "import_form" "classes"}}
{{- end}}

{{define "scripts" -}}
<script src="/vendor/list.js/list.min.js" defer></script>
<script type="module" src="/js/classes.js"></script>
<script type="module" src="/js/imports.js"></script>
{{- end}}
