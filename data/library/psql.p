
->(left:, right:) = {arg: left, value: right};
`=`(left:, right:) = right :- left == right;

ArgMin(a) = SqlExpr("(ARRAY_AGG({arg} order by {value}) FILTER (WHERE {value} IS DISTINCT FROM NULL))[1]",
                    {arg: a.arg, value: a.value});

ArgMax(a) = SqlExpr(
  "(ARRAY_AGG({arg} order by {value} desc) FILTER (WHERE {value} IS DISTINCT FROM NULL))[1]",
  {arg: a.arg, value: a.value});

# The args of the rows with a value, sorted by it and cut to k: null for a group without values,
# as over no rows, and for a k that is no whole number of 0 or more (a slice to null is null). A
# subscript is an integer: a k past its range keeps every value.
ArgMaxK(a, l) = SqlExpr(
  "(ARRAY_AGG({arg} order by {value} desc) FILTER (WHERE {value} IS DISTINCT FROM NULL))[1:CASE WHEN {lim} >= 0 AND {lim} = FLOOR({lim}) THEN LEAST({lim}, 2147483647) END]",
  {arg: a.arg, value: a.value, lim: l});

ArgMinK(a, l) = SqlExpr(
  "(ARRAY_AGG({arg} order by {value}) FILTER (WHERE {value} IS DISTINCT FROM NULL))[1:CASE WHEN {lim} >= 0 AND {lim} = FLOOR({lim}) THEN LEAST({lim}, 2147483647) END]",
  {arg: a.arg, value: a.value, lim: l});

Array(a) = SqlExpr(
  "ARRAY_AGG({value} order by {arg})",
  {arg: a.arg, value: a.value});

RecordAsJson(r) = SqlExpr(
  "ROW_TO_JSON({r})", {r:});

Fingerprint(s) = SqlExpr("('x' || substr(md5({s}), 1, 16))::bit(64)::bigint", {s:});

Chr(x) = SqlExpr("Chr({x})", {x:});

Num(a) = a;
Str(a) = a;
