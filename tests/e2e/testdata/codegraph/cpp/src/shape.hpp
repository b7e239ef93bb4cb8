// Shape is abstract; Circle supplies the area that Shape leaves pure virtual.
struct Shape {
  virtual double area() const = 0;
};

class Circle : public Shape {
 public:
  double area() const override;
};
