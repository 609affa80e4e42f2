local N = {
    ["k"] = "v",
    [1] = {
        [2] = 1.5,
    },
}
return N
