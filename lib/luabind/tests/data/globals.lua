fromFile = 40 + 2
