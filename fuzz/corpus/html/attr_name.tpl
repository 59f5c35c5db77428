x
<input {{.Text}} {{if .Flag}}checked{{end}}><div on{{.Text}}="x">
