{{define "title"}}Teachers{{end}}
{{define "content" -}}
<section aria-labelledby="teachers-heading">
  <h1 id="teachers-heading">Teachers</h1>
  <p><a class="button" href="/teachers/add">Add a teacher</a></p>
  {{- if .Teachers}}
  <table class="table">
    <caption>{{len .Teachers}} teachers</caption>
    <thead>
      <tr>
        <th scope="col">Surname</th>
        <th scope="col">Name</th>
        <th scope="col">User name</th>
        <th scope="col">Classes</th>
        <th scope="col">Subjects</th>
        <th scope="col">Hours</th>
      </tr>
    </thead>
    <tbody>
      {{- range .Teachers}}
      <tr>
        <td><a href="/teachers/{{.ID}}">{{.Surname}}</a></td>
        <td>{{.Name}}</td>
        <td>{{.Username}}</td>
        <td>{{range $i, $c := .Classes}}{{if $i}}, {{end}}{{$c.Name}}{{end}}</td>
        <td>{{range $i, $s := .Subjects}}{{if $i}}, {{end}}{{$s.Name}}{{end}}</td>
        <td>{{.CurrHours}} / {{.Hours}}</td>
      </tr>
      {{- end}}
    </tbody>
  </table>
  {{- else}}
  <p>No teachers yet. Add one with the button above, or import a list of teachers.</p>
  {{- end}}
</section>
{{- end}}
