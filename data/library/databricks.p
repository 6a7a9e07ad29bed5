
->(left:, right:) = {arg: left, value: right};
ArgMin(a) = SqlExpr(
  "TRY_ELEMENT_AT(SORT_ARRAY(COLLECT_LIST(IF({value} IS NULL, NULL, STRUCT({value} AS value, {arg} AS arg)))), 1).arg",
  {arg: a.arg, value: a.value});
ArgMax(a) = SqlExpr(
   "TRY_ELEMENT_AT(SORT_ARRAY(COLLECT_LIST(IF({value} IS NULL, NULL, STRUCT({value} AS value, {arg} AS arg))), false), 1).arg",
  {arg: a.arg, value: a.value});
ArgMaxK(a, l) = SqlExpr(
  "(CASE WHEN COUNT({value}) = 0 THEN NULL ELSE TRANSFORM(SLICE(SORT_ARRAY(COLLECT_LIST(IF({value} IS NULL, NULL, STRUCT({value} AS value, {arg} AS arg))), false), 1, {lim}), s -> s.arg) END)",
  {arg: a.arg, value: a.value, lim: l});
ArgMinK(a, l) = SqlExpr(
  "(CASE WHEN COUNT({value}) = 0 THEN NULL ELSE TRANSFORM(SLICE(SORT_ARRAY(COLLECT_LIST(IF({value} IS NULL, NULL, STRUCT({value} AS value, {arg} AS arg)))), 1, {lim}), s -> s.arg) END)",
  {arg: a.arg, value: a.value, lim: l});
RMatch(s, p) = SqlExpr(
  "REGEXP_LIKE({s}, {p})",
  {s: s, p: p});
RExtract(s, p, g) = SqlExpr(
  "REGEXP_SUBSTR({s}, {p}, 1, 1, 'c', {g})",
  {s: s, p: p, g: g});

Array(a) = SqlExpr(
  "(CASE WHEN COUNT(*) = 0 THEN NULL ELSE TRANSFORM(ARRAY_SORT(COLLECT_LIST(STRUCT({arg} IS NULL AS n, {arg} AS arg, {value} AS value))), s -> s.value) END)",
  {arg: a.arg, value: a.value});
