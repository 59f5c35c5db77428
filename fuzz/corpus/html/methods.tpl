x
{{$x := .Join ", "}}{{$x}}{{range .Some 2}}{{.Name}}{{end}}{{.Some 9}}
