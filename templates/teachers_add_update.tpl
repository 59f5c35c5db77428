{{define "title"}}{{if .Update}}Change teacher{{else}}Add a teacher{{end}}{{end}}
{{define "content" -}}
<section aria-labelledby="form-heading">
  <h1 id="form-heading">{{if .Update}}Change {{.Teacher.Name}} {{.Teacher.Surname}}{{else}}Add a teacher{{end}}</h1>
  <form class="form" method="post" action="{{.SubmitUrl}}">
    <div class="form-row">
      <label for="name">Name</label>
      <input id="name" name="Name" type="text" required{{if .Update}} value="{{.Teacher.Name}}"{{end}}>
    </div>
    <div class="form-row">
      <label for="surname">Surname</label>
      <input id="surname" name="Surname" type="text" required{{if .Update}} value="{{.Teacher.Surname}}"{{end}}>
    </div>
    <div class="form-row">
      <label for="telephone">Telephone number</label>
      <input id="telephone" name="TelephoneNumber" type="tel"{{if .Update}} value="{{.Teacher.TelephoneNumber}}"{{end}}>
    </div>
    <div class="form-row">
      <label for="hours">Hours</label>
      <input id="hours" name="Hours" type="number" min="0" step="1"{{if .Update}} value="{{.Teacher.Hours}}"{{end}}>
    </div>
    <div class="form-actions">
      <button class="button" type="submit">{{if .Update}}Save{{else}}Add{{end}}</button>
    </div>
  </form>
</section>
{{- end}}
