
->(left:, right:) = {arg: left, value: right};
`=`(left:, right:) = right :- left == right;

Arrow(left, right) = arrow :-
  left == arrow.arg,
  right == arrow.value;

ArgMin(arr) = SqlExpr(
    "arg_min_null({a}, {v})", {a: arr.arg, v: arr.value});

ArgMax(arr) = SqlExpr(
    "arg_max_null({a}, {v})", {a: arr.arg, v: arr.value});

# The k best by a heap, not a sort of the whole group: arg_max_nulls_last keeps a row whose arg is
# null, as the sorted list does (arg_max leaves it out, and an arg held in a list of one to keep it
# costs a list per row: half the grouping's time). It would rank rows with a null value last; the
# filter leaves them out, as the sorted list does, and a group without values is null in both. The
# value is read twice, by the filter and by the heap, as on PostgreSQL: alike but for a value drawn
# at random. At least one is kept (the heap refuses fewer) and the list is cut to k, so a k of 0
# gives the empty list. Ties stand in no order.
ArgMaxK(a, l) = SqlExpr(
  "(arg_max_nulls_last({arg_1}, {value_1}, greatest({lim}, 1)) FILTER (WHERE {value_1} IS NOT NULL))[1:{lim}]",
  {arg_1: a.arg, value_1: a.value, lim: l});

ArgMinK(a, l) = SqlExpr(
  "(arg_min_nulls_last({arg_1}, {value_1}, greatest({lim}, 1)) FILTER (WHERE {value_1} IS NOT NULL))[1:{lim}]",
  {arg_1: a.arg, value_1: a.value, lim: l});

Array(a) = SqlExpr(
  "ARRAY_AGG({value} order by {arg})",
  {arg: a.arg, value: a.value});

RecordAsJson(r) = SqlExpr(
  "ROW_TO_JSON({r})", {r:});

Fingerprint(s) = NaturalHash(s);

Chr(x) = SqlExpr("Chr(cast({x} as integer))", {x:});
Ord(x) = SqlExpr("Ord({x})", {x:});

Num(a) = a;
Str(a) = a;

Epoch(a) = epoch :-
  epoch = SqlExpr("epoch_ns({a})", {a:}) / 1000000000,
  a ~ Time,
  epoch ~ Num;
TimeDiffSeconds(a, b) = Epoch(SqlExpr("{a} - {b}", {a:, b:}));
ToTime(a) = SqlExpr("cast({a} as timestamp)", {a:});

NaturalHash(x) = ToInt64(SqlExpr("hash(cast({x} as string)) // cast(2 as ubigint)", {x:}));

# This is unsafe to use because due to the way Pemora compiles this number
# will be unique for each use of the variable, which can be a pain to debug.
# It is OK to use it as long as you undertand and are OK with the difficulty.
UnsafeToUseUniqueNumber() = SqlExpr("nextval('eternal_logical_sequence')", {});

# Danger is immanent to life.
UniqueNumber() = SqlExpr("nextval('eternal_logical_sequence')", {});

# Aggregation that concatenates list.
# Doing via SqlExpr as Pemora for now prohibits list of lists.
# TODO: We should allow list of lists in DuckDB.
MergeList(e) = SqlExpr("flatten(array_agg({e}))", {e:});

# Functional predicate for toy examples of solving
# NP-complete problems.
ProverChoice(slot, options:) = options[i] :-
  i = NaturalHash("ProverChoice-" ++
                  ToString(UniqueNumber())) % Size(options);
