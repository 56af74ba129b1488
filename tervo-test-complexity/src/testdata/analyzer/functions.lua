local first = function(a)
  return a
end
