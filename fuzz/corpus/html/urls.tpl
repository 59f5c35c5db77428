hi
<a href="{{.URL}}">a</a><a href="/t/{{.Text}}?q={{.Tag}}">b</a><img src={{.URL}}>
