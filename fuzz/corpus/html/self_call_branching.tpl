x
{{define "a"}}{{if .}}<script>`${{{template "a" .}}}`</script>{{else}}<p title='{{template "a" .}}'>{{end}}{{end}}{{template "a" 1}}
