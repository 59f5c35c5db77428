{{define "title"}}Teachers{{end}}
{{define "list_name"}}teachers{{end}}
{{define "list_one"}}teacher{{end}}
{{define "list_hint"}}Surname, name, user name, class or subject{{end}}

{{define "content" -}}
{{template "list_header" .Teachers}}

{{if .Total -}}
<form class="card list-filters" method="get" action="/teachers" aria-label="Filter teachers">
  <div class="form-row">
    <label for="filter-workload">Hours</label>
    <select id="filter-workload" name="workload">
      <option value="">Any hours</option>
      <option value="over"{{if eq .Workload "over"}} selected{{end}}>Over contract</option>
      <option value="under"{{if eq .Workload "under"}} selected{{end}}>Under contract</option>
      <option value="full"{{if eq .Workload "full"}} selected{{end}}>On contract</option>
      <option value="none"{{if eq .Workload "none"}} selected{{end}}>No contract hours</option>
    </select>
  </div>
  <div class="form-actions">
    <button class="button button-secondary" type="submit">Filter</button>
    {{- if .Workload}} <a href="/teachers">Show all {{.Total}}</a>{{end}}
  </div>
</form>
{{- end}}

{{if .Teachers -}}
<section class="card card-flush" data-teacher-list aria-label="All teachers">
  {{template "list_search"}}
  <table class="table table-long table-teachers table-cards">
    <thead>
      <tr>
        <th scope="col" data-sort-key="surname" aria-sort="ascending">Surname</th>
        <th scope="col" data-sort-key="name">Name</th>
        <th scope="col" data-sort-key="username">User name</th>
        <th scope="col">Classes</th>
        <th scope="col">Subjects</th>
        <th scope="col" data-sort-key="hours">Hours</th>
      </tr>
    </thead>
    <tbody class="list">
      {{range .Teachers -}}
      <tr data-surname="{{.Surname}}" data-name="{{.Name}}" data-username="{{.Username}}" data-hours="{{.CurrHours}}"
          data-classes="{{range $i, $c := .Classes}}{{if $i}} {{end}}{{$c.Name}}{{end}}"
          data-subjects="{{range $i, $s := .Subjects}}{{if $i}} {{end}}{{$s.Name}}{{end}}">
        <td><a href="/teachers/{{.ID}}">{{.ShownSurname}}</a></td>
        <td data-label="Name">{{.Name}}</td>
        <td data-label="User name"><code>{{.Username}}</code></td>
        <td data-label="Classes">{{range $i, $c := .Classes}}{{if $i}}, {{end}}<span class="chip">{{$c.ShownName}}</span>{{else}}<span class="muted">–</span>{{end}}</td>
        <td data-label="Subjects">{{range $i, $s := .Subjects}}{{if $i}}, {{end}}<span class="chip">{{$s.ShownName}}</span>{{else}}<span class="muted">–</span>{{end}}</td>
        <td data-label="Hours">{{template "workload" .}}</td>
      </tr>
      {{end -}}
    </tbody>
  </table>
  {{template "list_no_match"}}
</section>
{{- else if .Workload -}}
<section class="card empty-state" aria-labelledby="no-teachers">
  <h2 id="no-teachers">No teacher's hours stand so</h2>
  <p><a href="/teachers">Show all {{.Total}} teachers</a>.</p>
</section>
{{- else -}}
<section class="card empty-state" aria-labelledby="no-teachers">
  <h2 id="no-teachers">No teachers yet</h2>
  <p>Add teachers one by one with <a href="/teachers/add">Add teacher</a>, or import below the list
    of teachers that the timetable tool exports: a CSV file with the columns <code>COGNOME</code>
    (surname) and <code>NOME</code> (name).</p>
</section>
{{- end}}

{{template "import_form" "teachers"}}
{{- end}}

{{define "scripts" -}}
<script src="/vendor/list.js/list.min.js" defer></script>
<script type="module" src="/js/teachers.js"></script>
<script type="module" src="/js/imports.js"></script>
{{- end}}
