{{define "title"}}Change the school{{end}}

{{define "content" -}}
<nav class="breadcrumbs" aria-label="Breadcrumb"><a href="/school/1">School</a> <span aria-hidden="true">›</span> <span aria-current="page">Change</span></nav>
<div class="page-header">
  <h1>{{if .School.Name}}Change {{.School.Name}}{{else}}The school's details{{end}}</h1>
</div>

<section class="card">
  {{/* No action: the form posts to the page's own address. */}}
  <form class="form" method="post">
    <div class="form-row">
      <label for="school-name">Name</label>
      <input id="school-name" name="Name" type="text" autocomplete="organization" value="{{.School.Name}}">
    </div>
    <div class="form-row">
      <label for="school-address">Address</label>
      <input id="school-address" name="Address" type="text" autocomplete="street-address" value="{{.School.Address}}">
    </div>
    <div class="form-row">
      <label for="school-domain">Domain</label>
      <input id="school-domain" name="Domain" type="text" autocomplete="off" value="{{.School.Domain}}"
             aria-describedby="school-domain-hint">
      <span class="hint" id="school-domain-hint">The school's internet domain, for example <code>school.example.org</code>.</span>
    </div>
    <p class="hint">A field left empty keeps what is stored.</p>
    <div class="form-actions">
      <button class="button" type="submit">Save</button>
      <a class="button button-secondary" href="/school/1">Cancel</a>
    </div>
  </form>
</section>
{{- end}}

{{define "scripts" -}}
<script type="module" src="/js/dashboard.js"></script>
{{- end}}
