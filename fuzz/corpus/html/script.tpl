"
<script>var a = {{.Items}}; var s = "{{.Tag}}"; var t = `x${ {{.Text}} }{{.Tag}}`;</script><button onclick="f({{.Tag}})">b</button>
