Compile error in rule: Bad(x) :- nil(x)
Single rule is nil for predicate 'Bad'. Recursion unfolding failed.