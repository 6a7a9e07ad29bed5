á
      P((if x < 1 then "a" else 1), (if y then z else w));
      Q((if x then 1 else 2));