
->(left:, right:) = {arg: left, value: right};
`=`(left:, right:) = right :- left == right;

Arrow(left, right) = arrow :-
  left == arrow.arg,
  right == arrow.value;

ArgMin(arr) = Element(
    SqlExpr("ArgMin({a}, {v}, 1)", {a:, v:}), 0) :- Arrow(a, v) == arr;

ArgMax(arr) = Element(
    SqlExpr("ArgMax({a}, {v}, 1)", {a:, v:}), 0) :- Arrow(a, v) == arr;

# Null for a group without values, as over no rows (the host gives the empty list), and for a k
# that is no whole number of 0 or more (which the host would read as every value).
ArgMinK(arr, k) =
    SqlExpr("(CASE WHEN {k} >= 0 AND {k} = CAST({k} AS INTEGER) AND COUNT({v}) > 0 THEN ArgMin({a}, {v}, {k}) END)", {a:, v:, k:}) :-
  Arrow(a, v) == arr;

ArgMaxK(arr, k) =
    SqlExpr("(CASE WHEN {k} >= 0 AND {k} = CAST({k} AS INTEGER) AND COUNT({v}) > 0 THEN ArgMax({a}, {v}, {k}) END)", {a:, v:, k:}) :- Arrow(a, v) == arr;

# The host's ArgMin leaves out rows with a null key: the values of rows with a null arg are
# gathered apart, their key a constant, and go last.
Array(arr) =
    SqlExpr("(CASE WHEN COUNT(*) = 0 THEN NULL WHEN COUNT({a}) = COUNT(*) THEN ArgMin({v}, {a}, null) WHEN COUNT({a}) = 0 THEN ArgMin({v}, 0, null) ELSE JSON(SUBSTR(ArgMin({v}, {a}, null), 1, LENGTH(ArgMin({v}, {a}, null)) - 1) || ',' || SUBSTR(ArgMin({v}, 0, null) FILTER (WHERE {a} IS NULL), 2)) END)", {a:, v:}) :- Arrow(a, v) == arr;

Fingerprint(s) = SqlExpr("Fingerprint({s})", {s:});

AssembleRecord(field_values) = SqlExpr("AssembleRecord({field_values})", {field_values:});

DisassembleRecord(record) = SqlExpr("DisassembleRecord({record})", {record:});

Char(code) = SqlExpr("CHAR({code})", {code:});
