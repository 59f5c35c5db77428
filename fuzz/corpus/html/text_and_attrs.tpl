x<b>&
<p title="{{.Tag}}" class={{.Text}}>{{.Tag}} {{.Text}}</p>
