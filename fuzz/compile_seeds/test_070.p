MCompile error in rule: Bad(x) :- nil(x)
Single rule is nil for predicate 'Bad_Bad'. Recursion unfolding failed.