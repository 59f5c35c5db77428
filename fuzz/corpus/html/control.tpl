x
{{if and .Flag (gt .Count -5) (eq .Text "x" "y")}}<title>{{.Tag}}</title>{{else if not .Items}}<textarea>{{.Tag}}</textarea>{{end}}<!-- {{.Tag}} -->{{- " trimmed " -}} {{/* note */}}
