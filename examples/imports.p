# `import` reads a predicate from another file; examples/shop/catalog.p defines Product.
import shop.catalog.Product;
import shop.catalog.Discount as Sale;

OnSale(name:, price: price * (100 - percent) / 100) :-
  Product(name:, price:), Sale(name:, percent:);
