red
<style>p { color: {{.Text}} }</style><p style="color: {{.Tag}}; content: '{{.Tag}}'">x</p>
