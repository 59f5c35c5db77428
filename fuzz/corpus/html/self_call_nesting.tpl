x
{{define "a"}}<script>`${ {{template "a"}} }`</script>{{end}}{{template "a"}}
