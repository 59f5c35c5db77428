{{define "title"}}{{.Teacher.Name}} {{.Teacher.Surname}}{{end}}
{{define "content" -}}
{{- $t := .Teacher -}}
<article aria-labelledby="teacher-heading">
  <h1 id="teacher-heading">{{$t.Name}} {{$t.Surname}}</h1>
  <dl>
    <dt>User name</dt><dd>{{$t.Username}}</dd>
    <dt>E-mail</dt><dd>{{$t.Email}}</dd>
    <dt>Telephone</dt><dd>{{$t.TelephoneNumber}}</dd>
    <dt>Hours</dt><dd>{{$t.CurrHours}} of {{$t.Hours}}</dd>
  </dl>
  <p>
    <a class="button" href="/teachers/{{$t.ID}}/update">Change</a>
    <button class="button" type="button" data-delete-url="/teachers/{{$t.ID}}/delete">Delete</button>
  </p>

  <section aria-labelledby="classes-heading">
    <h2 id="classes-heading">Classes</h2>
    <ul>
      {{- range .Classes}}
      <li><a href="/classes/{{.ID}}">{{.Name}}</a></li>
      {{- else}}
      <li>No classes.</li>
      {{- end}}
    </ul>
  </section>

  <section aria-labelledby="subjects-heading">
    <h2 id="subjects-heading">Subjects</h2>
    <ul>
      {{- range .Subjects}}
      <li><a href="/subjects/{{.ID}}">{{.Name}}</a></li>
      {{- else}}
      <li>No subjects.</li>
      {{- end}}
    </ul>
  </section>

  <section aria-labelledby="activities-heading">
    <h2 id="activities-heading">Activities</h2>
    <ul>
      {{- range .Activities}}
      <li>{{.Name}}: {{.Hours}} hours</li>
      {{- else}}
      <li>No activities.</li>
      {{- end}}
    </ul>
  </section>
</article>
{{- end}}
