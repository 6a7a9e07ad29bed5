Q(1);
# a comment
