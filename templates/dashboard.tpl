{{define "title"}}Dashboard{{end}}

{{define "content" -}}
<div class="page-header">
  <h1>Dashboard</h1>
  <div class="actions">
    <a class="button button-secondary" href="/workload">Workload overview</a>
  </div>
</div>

{{if .EmptySchool -}}
<section class="card next-step" aria-labelledby="next-step-heading">
  <h2 id="next-step-heading">Import the timetable tool's lists</h2>
  <p>The school has no teachers, classes or subjects yet. Import the lists that the timetable
    tool exports, one CSV file each; the activities then tie them together.</p>
  <ul class="actions next-step-links">
    <li><a class="button" href="/teachers#import-teachers">Import teachers</a></li>
    <li><a class="button" href="/classes#import-classes">Import classes</a></li>
    <li><a class="button" href="/subjects#import-subjects">Import subjects</a></li>
  </ul>
</section>
{{- end}}

{{template "counts" .}}

{{$w := .Workload -}}
<section class="card" aria-labelledby="hours-heading">
  <h2 id="hours-heading">Teachers' hours</h2>
  <ul class="stats" aria-label="Teachers' hours and activities">
    <li><a class="stat stat-over" href="/workload#teachers-heading"><span class="stat-number">{{$w.Over}}</span> <span class="stat-label">{{if eq $w.Over 1}}teacher{{else}}teachers{{end}} over contract</span></a></li>
    <li><a class="stat stat-under" href="/workload#teachers-heading"><span class="stat-number">{{$w.Under}}</span> <span class="stat-label">{{if eq $w.Under 1}}teacher{{else}}teachers{{end}} under contract</span></a></li>
    <li><a class="stat stat-none" href="/workload#no-contract-heading"><span class="stat-number">{{$w.NoContractHours}}</span> <span class="stat-label">{{if eq $w.NoContractHours 1}}teacher{{else}}teachers{{end}} without contract hours</span></a></li>
    <li><a class="stat" href="/workload#unassigned-heading"><span class="stat-number">{{$w.ActivitiesWithoutTeacher}}</span> <span class="stat-label">{{if eq $w.ActivitiesWithoutTeacher 1}}activity{{else}}activities{{end}} without a teacher</span></a></li>
  </ul>
</section>

<section class="card" aria-labelledby="issues-heading">
  <h2 id="issues-heading">Issues <span class="count">{{len .Issues}}</span></h2>
  {{if .Issues -}}
  <div class="table-scroll" tabindex="0">
  <table class="table">
    <thead>
      <tr><th scope="col">Teacher</th><th scope="col">Issue</th><th scope="col" class="num">Type</th><th scope="col">Reported</th></tr>
    </thead>
    <tbody>
      {{- range .Issues}}
      <tr>
        <td>{{if .Teacher.ID}}<a href="/teachers/{{.Teacher.ID}}">{{.Teacher.FullName}}</a>{{else}}<span class="muted">no teacher</span>{{end}}</td>
        <td>{{.Description}}</td>
        <td class="num">{{.Type}}</td>
        <td>{{if .Reported}}yes{{else}}no{{end}}</td>
      </tr>
      {{- end}}
    </tbody>
  </table>
  </div>
  {{- else -}}
  <p class="empty">No issues.</p>
  {{- end}}
</section>

<section class="card" aria-labelledby="reload-heading">
  <h2 id="reload-heading">Recompute hours</h2>
  <p id="reload-hint">Every change of an activity keeps its teacher's current hours in step, so
    this is seldom needed: use it when the current hours look wrong, after a backup was restored or
    the database changed by hand. It recomputes every teacher's current hours from the activities
    and clears the issues of every stored teacher.</p>
  <form method="post" action="/?reload_issues=true" class="inline-form">
    <button class="button button-secondary" type="submit" aria-describedby="reload-hint">Recompute hours and clear issues</button>
  </form>
</section>
{{- end}}

{{define "scripts" -}}
<script type="module" src="/js/dashboard.js"></script>
{{- end}}
