x
{{printf "%-10s|%5.2f|%x|%q|%v|%T|%c" .Tag .Ratio .Count .Text .When .Items 60}}{{printf "%*d" 3 4}}{{printf "%999999999d" 1}}
