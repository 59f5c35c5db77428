{{/*
  "counts": the four numbers of stored records, each a link to its list. Used by
  the dashboard and the school page, whose data both carry NumOfTeachers,
  NumOfSubjects, NumOfClasses and NumOfActivities.
*/}}
{{define "counts" -}}
<ul class="stats" aria-label="Stored records">
  <li><a class="stat" href="/teachers"><span class="stat-number">{{.NumOfTeachers}}</span> <span class="stat-label">{{if eq .NumOfTeachers 1}}teacher{{else}}teachers{{end}}</span></a></li>
  <li><a class="stat" href="/classes"><span class="stat-number">{{.NumOfClasses}}</span> <span class="stat-label">{{if eq .NumOfClasses 1}}class{{else}}classes{{end}}</span></a></li>
  <li><a class="stat" href="/subjects"><span class="stat-number">{{.NumOfSubjects}}</span> <span class="stat-label">{{if eq .NumOfSubjects 1}}subject{{else}}subjects{{end}}</span></a></li>
  <li><a class="stat" href="/activities"><span class="stat-number">{{.NumOfActivities}}</span> <span class="stat-label">{{if eq .NumOfActivities 1}}activity{{else}}activities{{end}}</span></a></li>
</ul>
{{- end}}
