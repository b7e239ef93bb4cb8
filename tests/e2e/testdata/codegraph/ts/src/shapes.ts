interface Shape {
  area(): number;
}

class Polygon {
  sides(): number { return 0; }
}

class Square extends Polygon implements Shape {
  area(): number { return measure(this); }
}

function measure(s: Square): number {
  return s.sides();
}
