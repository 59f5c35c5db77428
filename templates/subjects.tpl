{{define "title"}}Subjects{{end}}
{{define "list_name"}}subjects{{end}}
{{define "list_one"}}subject{{end}}
{{define "list_column"}}Subject{{end}}
{{define "list_hint"}}Subject or teacher{{end}}

{{- /* The script hides the teachers' columns of a list shown without its teachers. */}}
{{define "teachers_column"}} class="{{with .}}{{.}} {{end}}teachers-column"{{end}}

{{define "content" -}}
{{template "list_header" .Subjects}}

{{template "taught_list" .Subjects}}

{{template "import_form" "subjects"}}
{{- end}}

{{define "scripts" -}}
<script src="/vendor/list.js/list.min.js" defer></script>
<script type="module" src="/js/subjects.js"></script>
<script type="module" src="/js/imports.js"></script>
{{- end}}
